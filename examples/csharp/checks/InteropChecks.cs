// Checks of the C# example that its live run against the stand-in cannot
// make on a 64-bit Mono, run by the test csharp_live_view:
//
//   mono InteropChecks.exe LIVEVIEW_EXE
//
//  - LIVEVIEW_EXE, built by the README's command, is marked 32-bit
//    (x86): the .NET Framework on 64-bit Windows runs it as a 32-bit
//    process, the only kind that loads the 32-bit KvexOnvif.dll;
//  - Pointer.ToUIntPtr keeps every bit of an address, those with the top
//    bit set too (a 32-bit process's addresses at or above 2 GB). Built with
//    -checked+, so that a conversion which reads the address as a signed
//    number on the way fails here with OverflowException as it does in a
//    32-bit process without it.
// Exit status 0 when every check passed, 1 otherwise, 2 for a bad command line.
using System;
using System.Reflection;

namespace Kvex
{
    static class InteropChecks
    {
        static int failures;

        static void Fail(string what)
        {
            Console.WriteLine("FAILED: " + what);
            ++failures;
        }

        static void CheckMarkedX86(string path)
        {
            PortableExecutableKinds kinds;
            ImageFileMachine machine;
            Assembly.LoadFile(System.IO.Path.GetFullPath(path)).ManifestModule.GetPEKind(out kinds, out machine);
            Console.WriteLine("{0}: {1}, {2}", path, kinds, machine);
            if ((kinds & PortableExecutableKinds.Required32Bit) == 0 || machine != ImageFileMachine.I386)
                Fail(path + " is not marked x86 (build it with -platform:x86): " + kinds + ", " + machine);
        }

        // Bit patterns of addresses; those wider than this process's
        // pointers are left out.
        static readonly ulong[] Addresses = {
            0x0UL, 0x10000UL, 0x7FFFFFFFUL,
            0x80000000UL,          // 2 GB: the first address a large-address-aware process gets above
            0xBFFF0000UL, 0xFFFFFFFFUL,
            0xFFFFFFFF80000000UL,  // 2 GB as a 32-bit address read as a signed number
            0x8000000000000000UL, 0xFFFFFFFFFFFFFFFFUL,
        };

        static void CheckPointerConversion()
        {
            int checkedCount = 0;
            foreach (ulong bits in Addresses)
            {
                if (IntPtr.Size == 4 && bits > uint.MaxValue)
                    continue;
                IntPtr address = IntPtr.Size == 4 ? new IntPtr(unchecked((int)(uint)bits))
                                                  : new IntPtr(unchecked((long)bits));
                ++checkedCount;
                try
                {
                    ulong got = Kvex.Pointer.ToUIntPtr(address).ToUInt64();
                    if (got != bits)
                        Fail(string.Format("Pointer.ToUIntPtr(0x{0:X}) gave 0x{1:X}", bits, got));
                }
                catch (OverflowException)
                {
                    Fail(string.Format("Pointer.ToUIntPtr(0x{0:X}) threw OverflowException", bits));
                }
            }
            Console.WriteLine("Pointer.ToUIntPtr: {0} addresses of {1}-bit pointers", checkedCount, IntPtr.Size * 8);
        }

        static int Main(string[] args)
        {
            if (args.Length != 1)
            {
                Console.Error.WriteLine("usage: InteropChecks.exe LIVEVIEW_EXE");
                return 2;
            }
            CheckMarkedX86(args[0]);
            CheckPointerConversion();
            Console.WriteLine(failures == 0 ? "interop checks: ok" : failures + " check(s) failed");
            return failures == 0 ? 0 : 1;
        }
    }
}
