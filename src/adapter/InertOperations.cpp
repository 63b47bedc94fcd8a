// Entry points of the interface that this library does not carry out: each
// fails at once with its fixed result.
#include "CDeviceAdapter.h"

int32_t CDeviceAdapter::StartTalk() { return 0; }
bool CDeviceAdapter::StopTalk() { return false; }
int32_t CDeviceAdapter::SendTalkData() { return 0; }
bool CDeviceAdapter::GetDevConfig() { return false; }
bool CDeviceAdapter::SetDevConfig() { return false; }
bool CDeviceAdapter::MakeKeyFrame() { return false; }
int32_t CDeviceAdapter::QueryRecrodFile() { return 0; }
int32_t CDeviceAdapter::PlaybackByRecordFile() { return 0; }
int32_t CDeviceAdapter::DownLoadByRecordFile() { return 0; }
int32_t CDeviceAdapter::PlaybackByTime() { return 0; }
bool CDeviceAdapter::PlaybackControl() { return false; }
bool CDeviceAdapter::PausePlayback() { return false; }
bool CDeviceAdapter::StopPlayback() { return false; }
bool CDeviceAdapter::StopDownLoad() { return false; }
bool CDeviceAdapter::SeekPlayBack() { return false; }
