// Written by tools/discover/calibrate.py from gestrel-discover's candidates on 24 null
// families (preset default), included by calibration.h.
#pragma once

// The glam2-pooled-w20 row was added by hand, before calibrate.py ran with that member:
// its candidates on 9 null families of the second generator (iid, GC 0.65 and chrI
// ancestors; 90 candidates, the matched nulls in force), where glam2 pooled at eight
// columns gave 2.41 and 1.76. calibrate.py's three-source recipe on 163 tuning nulls gives
// it 6.30 and 2.44 (a heavier tail): taken alone, that row called no more fresh tuning
// nulls and lost the member's two wide motifs on the tuning part (simulate.py's GAL4 and
// HSF1 at rank 1), so the hand row stays.
constexpr SourceCalibration defaultSources[] = {
    {"other", 1.9589, 1.4818},
    {"dyads", 2.6109, 1.4339},
    {"gestrel", 1.4534, 1.0272},
    {"glam2-pooled", 2.6857, 2.0653},
    {"glam2-pooled-w20", 7.2000, 1.8400},
    {"glam2-species0", 3.1724, 1.8887},
    {"refined", 3.4769, 1.8115},
    {"words6", 1.1823, 1.0412},
    {"words7", 1.9211, 1.0069},
    {"words8", 2.2685, 1.3823},
};
constexpr PresetCalibration defaultCalibration = {
    "default", defaultSources, std::size(defaultSources), 3.8806, 1.2747, 125.0};
