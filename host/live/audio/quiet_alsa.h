// ALSA's library prints its own errors on standard error, eight lines of
// them when there is no sound card, before SDL reports the same failure in
// one. The player says what failed itself.
//   SilenceAlsaErrors  route ALSA's error messages nowhere, if ALSA is installed
#pragma once

void SilenceAlsaErrors();
