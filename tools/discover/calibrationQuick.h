// Written by tools/discover/calibrate.py from gestrel-discover's candidates on 24 null
// families (preset quick), included by calibration.h.
#pragma once

constexpr SourceCalibration quickSources[] = {
    {"other", 2.2271, 1.5181},          {"dyads", 2.6891, 1.4408},
    {"gestrel", 1.4196, 1.0624},        {"glam2-pooled", 2.0674, 1.8464},
    {"glam2-species0", 2.8812, 1.6065}, {"refined", 3.4372, 1.4412},
    {"words6", 1.2684, 1.0959},         {"words7", 1.9963, 1.0382},
    {"words8", 2.4064, 1.5020},
};
constexpr PresetCalibration quickCalibration = {"quick", quickSources, std::size(quickSources),
                                                3.0886,  1.2572,       56.3};
