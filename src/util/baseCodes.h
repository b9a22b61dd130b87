// Base codes and complements: the one definition gestrel and its companion programs
// share. Inline, since the window loops call them for every letter.
#pragma once

// A=0, C=1, G=2, T=3; every other character (lower case, N, '-', NUL) is 4.
inline int encode(char letter) {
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
inline char complementary(char letter) {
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
