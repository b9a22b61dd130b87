// Written by tools/discover/calibrate.py from gestrel-discover's candidates on 24 null
// families (preset quick), included by calibration.h.
#pragma once

constexpr SourceCalibration quickSources[] = {
    {"other", 2.1767, 1.4653},          {"dyads", 2.6891, 1.4408},
    {"gestrel", 1.4196, 1.0624},        {"glam2-pooled", 2.3150, 3.1453},
    {"glam2-species0", 3.3542, 2.2527}, {"refined", 3.2761, 1.4181},
    {"words6", 1.2684, 1.0959},         {"words7", 1.9963, 1.0382},
    {"words8", 2.4064, 1.5020},
};
constexpr PresetCalibration quickCalibration = {"quick", quickSources, std::size(quickSources),
                                                2.7900,  1.1735,       49.0};
