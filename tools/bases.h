// Base codes and complements of the companion programs, the same as gestrel's own.
#pragma once

// A=0, C=1, G=2, T=3; every other character (lower case, N, '-') is 4.
inline int baseCode(char letter) {
    switch (letter) {
    case 'A':
        return 0;
    case 'C':
        return 1;
    case 'G':
        return 2;
    case 'T':
        return 3;
    default:
        return 4;
    }
}

// A<->T, C<->G; any other character comes back unchanged.
inline char complementBase(char letter) {
    switch (letter) {
    case 'A':
        return 'T';
    case 'C':
        return 'G';
    case 'G':
        return 'C';
    case 'T':
        return 'A';
    default:
        return letter;
    }
}
