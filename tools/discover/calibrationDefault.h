// Written by tools/discover/calibrate.py from gestrel-discover's candidates on 24 null
// families (preset default), included by calibration.h.
#pragma once

constexpr SourceCalibration defaultSources[] = {
    {"other", 1.8454, 1.3540},          {"dyads", 2.6109, 1.4339},
    {"gestrel", 1.4534, 1.0272},        {"glam2-pooled", 5.7850, 2.7459},
    {"glam2-species0", 3.5716, 1.8226}, {"refined", 3.3052, 1.5947},
    {"words6", 1.1823, 1.0412},         {"words7", 1.9211, 1.0069},
    {"words8", 2.2685, 1.3823},
};
constexpr PresetCalibration defaultCalibration = {
    "default", defaultSources, std::size(defaultSources), 3.5508, 1.1804, 111.6};
