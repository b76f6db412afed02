// Wi-Fi channel numbers from centre frequencies in MHz.
#pragma once

namespace app::netmon {

// 2484 → 14; 2412–2472 → (f − 2407) / 5; 5 GHz (5005–5895) → (f − 5000) / 5;
// 6 GHz: 5935 → 2, 5955–7115 → (f − 5950) / 5. Anything else (including
// frequencies between channels) → 0, unknown.
int channelFromFrequency(int mhz);

}  // namespace app::netmon
