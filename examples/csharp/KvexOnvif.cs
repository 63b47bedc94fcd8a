// P/Invoke declarations of the KvexOnvif library (include/KvexOnvif.h is the
// contract; this file follows it line for line).
//
// The two rules that matter on 32-bit Windows, where a slip corrupts the
// stack (on x86_64 both conventions are one and the same, so a slip there
// goes unnoticed):
//  - every export is cdecl (the caller removes the arguments):
//    CallingConvention.Cdecl on each DllImport, never the default Winapi,
//    which is stdcall on 32-bit Windows;
//  - every callback is stdcall (the callee removes its arguments):
//    [UnmanagedFunctionPointer(CallingConvention.StdCall)] on each delegate
//    type. The library keeps the function pointer: the delegate must stay
//    referenced (a static field) for as long as the library may call it,
//    or the collector frees its thunk and the library's thread jumps into
//    freed memory.
// bool results are one byte (UnmanagedType.I1); values the header declares
// uintptr_t are UIntPtr, pointer-sized on every platform, and an address
// becomes one through Pointer.ToUIntPtr, bit for bit.
//
// Build with -platform:x86 (the process must be 32-bit on 64-bit Windows to
// load the 32-bit KvexOnvif.dll) and -unsafe (Pointer below).
using System;
using System.Runtime.InteropServices;

namespace Kvex
{
    // Message types of Kvex_SetMessageCallback.
    public static class MessageType
    {
        public const int Alarm = 0;
        public const int Disconnect = 3;
        public const int StreamException = 10;
    }

    [UnmanagedFunctionPointer(CallingConvention.StdCall)]
    public delegate void AlarmCallback(int loginHandle, int alarmCode, IntPtr states, int length,
                                       UIntPtr userData);

    [UnmanagedFunctionPointer(CallingConvention.StdCall)]
    public delegate void DisconnectCallback(UIntPtr first, UIntPtr second, UIntPtr third,
                                            UIntPtr userData);

    [UnmanagedFunctionPointer(CallingConvention.StdCall)]
    public delegate void StreamExceptionCallback(int playHandle, int reason, UIntPtr userData);

    // Runs on a library thread under the library's live-view lock: keep it
    // short, copy what it needs out of data (valid during the call only).
    [UnmanagedFunctionPointer(CallingConvention.StdCall)]
    public delegate void StreamDataCallback(int playHandle, int reserved, UIntPtr data,
                                            UIntPtr length, UIntPtr userData);

    // Filled by a successful login: First = 1, Second = 2; 32 bytes.
    [StructLayout(LayoutKind.Explicit, Size = 32)]
    public struct LoginOutputRecord
    {
        [FieldOffset(0)] public int First;
        [FieldOffset(28)] public int Second;
    }

    // The parameters of a PTZ command; 24 bytes, only these fields are read.
    [StructLayout(LayoutKind.Explicit, Size = 24)]
    public struct PtzCtrlParam
    {
        [FieldOffset(0)] public int Param1;
        [FieldOffset(4)] public int Param2;
        [FieldOffset(8)] public int Param3;
        [FieldOffset(20)] public byte Flag;
    }

    // One DeviceSearchInfo record (420 bytes) in the unmanaged array that
    // Kvex_SearchDevice fills: read by offset, as the header lays it out.
    public static class DeviceSearchInfo
    {
        public const int Size = 420;
        public const int MaxDevices = 100;
        public const int FirstTextOffset = 64;     // the address text, 16 bytes
        public const int NumericValueOffset = 224; // the port
        public const int SecondTextOffset = 228;   // the name, 16 bytes
        public const int DeviceKindOffset = 268;
        public const int TextBytes = 16;

        // A 16-byte text field, which has no terminating zero when full.
        public static string Text(IntPtr records, int index, int offset)
        {
            var bytes = new byte[TextBytes];
            Marshal.Copy(records + index * Size + offset, bytes, 0, TextBytes);
            int length = Array.IndexOf(bytes, (byte)0);
            return System.Text.Encoding.ASCII.GetString(bytes, 0, length < 0 ? TextBytes : length);
        }

        public static int Int32(IntPtr records, int index, int offset)
        {
            return Marshal.ReadInt32(records, index * Size + offset);
        }
    }

    public static class Native
    {
        const string Library = "KvexOnvif";  // KvexOnvif.dll, libKvexOnvif.so

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool Kvex_InitSDK(int value);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void Kvex_UnInitSDK();

        // callback: Marshal.GetFunctionPointerForDelegate of one of the three
        // message delegates above (kept alive by the caller).
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void Kvex_SetMessageCallback(int type, IntPtr callback, UIntPtr userData);

        // first..fourth: as the stand-in and the open OnvifSDK read them, the
        // address of the host text, the port, the addresses of the user name
        // and the password (ANSI, NUL-terminated; see LoginTexts).
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int Kvex_LoginDevice(UIntPtr first, UIntPtr second, UIntPtr third,
                                                  UIntPtr fourth, ref LoginOutputRecord record,
                                                  UIntPtr option);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int Kvex_Logout(int loginHandle);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int Kvex_StartRealPlay(int loginHandle, int channel, int streamType,
                                                    UIntPtr reserved4, StreamDataCallback callback,
                                                    UIntPtr userData, UIntPtr reserved7);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int Kvex_StopRealPlay(int playHandle, UIntPtr reserved2, UIntPtr reserved3);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool Kvex_SendPtzCtrl(int loginHandle, int passThrough, int command,
                                                   ref PtzCtrlParam param, UIntPtr reserved5,
                                                   int reserved6, byte reserved7);

        // devices: DeviceSearchInfo.MaxDevices records of DeviceSearchInfo.Size bytes.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool Kvex_SearchDevice(IntPtr devices, out int count, int searchArgument);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool Kvex_SynDeviceTime(int loginHandle);
    }

    // Addresses handed to the library as uintptr_t values.
    public static class Pointer
    {
        // The same bits as a UIntPtr. Never through ToInt64(): in a 32-bit
        // process an address at or above 2 GB (large-address-aware, or on
        // 64-bit Windows) is a negative Int64, and the UIntPtr made from
        // its ulong throws OverflowException.
        public static unsafe UIntPtr ToUIntPtr(IntPtr address)
        {
            return new UIntPtr(address.ToPointer());
        }
    }

    // The three login texts in unmanaged memory for the duration of one
    // Kvex_LoginDevice call.
    public sealed class LoginTexts : IDisposable
    {
        public readonly IntPtr Address, User, Password;

        public LoginTexts(string address, string user, string password)
        {
            Address = Marshal.StringToHGlobalAnsi(address);
            User = Marshal.StringToHGlobalAnsi(user);
            Password = Marshal.StringToHGlobalAnsi(password);
        }

        public void Dispose()
        {
            Marshal.FreeHGlobal(Address);
            Marshal.FreeHGlobal(User);
            Marshal.FreeHGlobal(Password);
        }
    }
}
