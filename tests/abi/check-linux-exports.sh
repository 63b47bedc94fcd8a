#!/usr/bin/env bash
# The adapter exports exactly its 28 interface functions and depends on the
# ONVIF client library by the name libOnvifSDK.so.
# Usage: check-linux-exports.sh <libKvexOnvif.so> <libOnvifSDK.so>
set -euo pipefail
lib="$1"
sdk="$2"
expected="KVEX_InitP2PServerAddress KVEX_MouseClick Kvex_DownLoadByRecordFile Kvex_GetDevConfig
Kvex_InitSDK Kvex_IoControl Kvex_LoginDevice Kvex_Logout Kvex_MakeKeyFrame Kvex_PausePlayback
Kvex_PlaybackByRecordFile Kvex_PlaybackByTime Kvex_PlaybackControl Kvex_QueryRecrodFile
Kvex_SearchDevice Kvex_SeekPlayBack Kvex_SendPtzCtrl Kvex_SendTalkData Kvex_SetDevConfig
Kvex_SetMessageCallback Kvex_StartRealPlay Kvex_StartTalk Kvex_StopDownLoad Kvex_StopPlayback
Kvex_StopRealPlay Kvex_StopTalk Kvex_SynDeviceTime Kvex_UnInitSDK"
want=$(echo "$expected" | tr ' ' '\n' | sed '/^$/d' | LC_ALL=C sort)
have=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | LC_ALL=C sort)
if [ "$want" != "$have" ]; then
  echo "export table differs from the interface:"
  diff <(echo "$want") <(echo "$have") || true
  exit 1
fi
if ! readelf -d "$lib" | grep -q 'NEEDED.*\[libOnvifSDK\.so\]'; then
  echo "libKvexOnvif.so does not depend on libOnvifSDK.so by that name"
  exit 1
fi
if ! readelf -d "$sdk" | grep -q 'SONAME.*\[libOnvifSDK\.so\]'; then
  echo "libOnvifSDK.so does not carry the SONAME libOnvifSDK.so"
  exit 1
fi
echo "28 exports, DT_NEEDED libOnvifSDK.so: ok"
