// Written by tools/discover/calibrate.py from gestrel-discover's candidates on 102 null
// families of three sources (preset default), included by calibration.h.
#pragma once

constexpr SourceCalibration defaultSources[] = {
    {"other", 1.9507, 1.7681, 5.9484, 1.1877},
    {"dyads", 1.9158, 1.1519, 3.2216, 0.9524},
    {"gestrel", 1.3253, 1.0156, 4.3052, 0.9121},
    {"glam2-pooled", 2.4318, 1.8530, 2.8242, 0.9641},
    {"glam2-pooled-w20", 6.3292, 2.5441, 3.1722, 1.2837},
    {"glam2-species0", 2.8893, 1.7402, 2.7042, 1.0257},
    {"refined", 3.5437, 1.9114, 2.7726, 0.9497},
    {"words6", 1.1714, 0.9082, 3.4201, 0.9150},
    {"words7", 1.6506, 1.0121, 3.3298, 0.8648},
    {"words8", 1.9176, 1.1499, 2.4825, 0.9109},
};
constexpr PresetCalibration defaultCalibration = {
    "default", defaultSources, std::size(defaultSources), 3.6458, 1.1877, 144.9};
