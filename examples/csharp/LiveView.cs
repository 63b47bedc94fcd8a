// A short live-view program over KvexOnvif from C#: searches the network,
// logs in to every camera found, opens a live view on channel 0 of each,
// prints the frames that arrive once a second, then stops the views, logs
// out and shuts the library down. Exit status 0 when every view received
// frames, 1 otherwise, 2 for a bad command line.
//
//   LiveView.exe [SECONDS [USER [PASSWORD]]]    (default 3 admin admin)
//
// Built and run as the README's "From C# and other managed code" says (on
// Linux `mono LiveView.exe`, with the library's folder and OnvifSDK's on
// LD_LIBRARY_PATH).
//
// With the stand-in OnvifSDK beside the library it drives the virtual camera
// network; with the vendor's, real cameras.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;

namespace Kvex
{
    static class LiveView
    {
        // The delegates the library holds, referenced here for as long as it
        // may call them: the message callbacks until Kvex_UnInitSDK, the
        // stream callback until the last Kvex_StopRealPlay has returned.
        static readonly AlarmCallback OnAlarm = Alarm;
        static readonly DisconnectCallback OnDisconnect = Disconnect;
        static readonly StreamExceptionCallback OnStreamException = StreamException;
        static readonly StreamDataCallback OnStreamData = StreamData;

        // Per view, indexed by the user value given to Kvex_StartRealPlay;
        // written by the library's threads (Interlocked), read by Main.
        static long[] frames = new long[0];
        static long[] bytes = new long[0];
        static long alarms;

        static void Alarm(int loginHandle, int alarmCode, IntPtr states, int length, UIntPtr userData)
        {
            Interlocked.Increment(ref alarms);
        }

        static void Disconnect(UIntPtr first, UIntPtr second, UIntPtr third, UIntPtr userData)
        {
            Console.WriteLine("  connection notice: login 0x{0:X}, {1}", first.ToUInt64(),
                              second.ToUInt64() == 0 ? "lost" : "back");
        }

        static void StreamException(int playHandle, int reason, UIntPtr userData)
        {
            Console.WriteLine("  play handle {0}: stream broke, reason {1}", playHandle, reason);
        }

        static void StreamData(int playHandle, int reserved, UIntPtr data, UIntPtr length, UIntPtr userData)
        {
            // ToUInt64 never throws (ToUInt32 does for a large value on
            // 64-bit), and no exception may leave a callback.
            ulong view = userData.ToUInt64();
            if (view >= (ulong)frames.Length)
                return;
            Interlocked.Increment(ref frames[view]);
            Interlocked.Add(ref bytes[view], (long)length.ToUInt64());
        }

        struct Camera
        {
            public string Address, Name;
            public int Port, Login;
        }

        static int Main(string[] args)
        {
            double seconds = 3;
            if (args.Length > 0 && (!double.TryParse(args[0], System.Globalization.NumberStyles.Float,
                                                     System.Globalization.CultureInfo.InvariantCulture,
                                                     out seconds) || seconds < 1 || seconds > 3600))
            {
                Console.Error.WriteLine("LiveView: SECONDS from 1 to 3600, not '{0}'", args[0]);
                return 2;
            }
            string user = args.Length > 1 ? args[1] : "admin";
            string password = args.Length > 2 ? args[2] : "admin";

            Console.WriteLine("Kvex_InitSDK: {0}", Native.Kvex_InitSDK(0) ? "ok" : "FAILED");
            Native.Kvex_SetMessageCallback(MessageType.Alarm,
                                           Marshal.GetFunctionPointerForDelegate(OnAlarm), UIntPtr.Zero);
            Native.Kvex_SetMessageCallback(MessageType.Disconnect,
                                           Marshal.GetFunctionPointerForDelegate(OnDisconnect), UIntPtr.Zero);
            Native.Kvex_SetMessageCallback(MessageType.StreamException,
                                           Marshal.GetFunctionPointerForDelegate(OnStreamException),
                                           UIntPtr.Zero);

            var cameras = new List<Camera>();
            IntPtr records = Marshal.AllocHGlobal(DeviceSearchInfo.Size * DeviceSearchInfo.MaxDevices);
            try
            {
                int count;
                bool searched = Native.Kvex_SearchDevice(records, out count, 0);
                Console.WriteLine("Kvex_SearchDevice: {0}, {1} devices", searched ? "ok" : "FAILED", count);
                for (int i = 0; searched && i < Math.Min(count, DeviceSearchInfo.MaxDevices); ++i)
                    cameras.Add(new Camera {
                        Address = DeviceSearchInfo.Text(records, i, DeviceSearchInfo.FirstTextOffset),
                        Name = DeviceSearchInfo.Text(records, i, DeviceSearchInfo.SecondTextOffset),
                        Port = DeviceSearchInfo.Int32(records, i, DeviceSearchInfo.NumericValueOffset),
                    });
            }
            finally
            {
                Marshal.FreeHGlobal(records);
            }

            for (int i = 0; i < cameras.Count; ++i)
            {
                var camera = cameras[i];
                var record = new LoginOutputRecord();
                using (var texts = new LoginTexts(camera.Address, user, password))
                    camera.Login = Native.Kvex_LoginDevice(Pointer.ToUIntPtr(texts.Address),
                                                           (UIntPtr)(uint)camera.Port,
                                                           Pointer.ToUIntPtr(texts.User),
                                                           Pointer.ToUIntPtr(texts.Password),
                                                           ref record, UIntPtr.Zero);
                cameras[i] = camera;
                Console.WriteLine("Login {0,-15} port {1,-5} {2} ({3})", camera.Address, camera.Port,
                                  camera.Login != 0 ? string.Format("ok, handle 0x{0:X}", camera.Login) : "FAILED",
                                  camera.Name);
            }

            frames = new long[cameras.Count];
            bytes = new long[cameras.Count];
            var plays = new int[cameras.Count];
            for (int i = 0; i < cameras.Count; ++i)
            {
                if (cameras[i].Login == 0)
                    continue;
                plays[i] = Native.Kvex_StartRealPlay(cameras[i].Login, 0, 0, UIntPtr.Zero, OnStreamData,
                                                     (UIntPtr)(uint)i, UIntPtr.Zero);
                Console.WriteLine("Live view {0} ch0 -> play handle {1}", cameras[i].Name, plays[i]);
            }

            var started = DateTime.UtcNow;
            for (int second = 1; (DateTime.UtcNow - started).TotalSeconds < seconds; ++second)
            {
                Thread.Sleep(1000);
                // On .NET a delegate that was not kept referenced can be
                // collected here, and the library's next call into it
                // crashes. (Mono keeps its thunks, so a run under Mono does
                // not show that fault.)
                GC.Collect();
                GC.WaitForPendingFinalizers();
                var line = new System.Text.StringBuilder(string.Format("[{0,3} s] frames:", second));
                for (int i = 0; i < cameras.Count; ++i)
                    if (plays[i] != 0)
                        line.AppendFormat(" {0}={1}", cameras[i].Name, Interlocked.Read(ref frames[i]));
                Console.WriteLine(line);
            }

            foreach (int play in plays)
                if (play != 0)
                    Native.Kvex_StopRealPlay(play, UIntPtr.Zero, UIntPtr.Zero);
            foreach (var camera in cameras)
                if (camera.Login != 0)
                    Native.Kvex_Logout(camera.Login);
            Native.Kvex_UnInitSDK();

            int healthy = 0, opened = 0;
            for (int i = 0; i < cameras.Count; ++i)
            {
                if (plays[i] == 0)
                    continue;
                ++opened;
                long received = Interlocked.Read(ref frames[i]);
                healthy += received > 0 ? 1 : 0;
                Console.WriteLine("view {0} {1}: frames={2} bytes={3}", plays[i], cameras[i].Name, received,
                                  Interlocked.Read(ref bytes[i]));
            }
            Console.WriteLine("alarms={0}", Interlocked.Read(ref alarms));
            bool ok = opened > 0 && healthy == opened;
            Console.WriteLine(ok ? "Result: OK" : string.Format("Result: FAILED ({0} of {1} views received frames)",
                                                              healthy, opened));
            return ok ? 0 : 1;
        }
    }
}
