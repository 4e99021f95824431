// The two window commands, once their options are parsed. Both throw
// HostError (SdlFailure) with a message naming the file or device and the reason.
//   RunPlay  gridwhirl play FILE: the music through the default output, its picture in a window
//   RunLive  gridwhirl live: the picture of live audio (--list-devices: the devices instead)
#pragma once

#include "host/live/window_options.h"

void RunPlay(const PlayOptions& options);
void RunLive(const LiveOptions& options);
