// The program's one scaling of rand(): glibc's RAND_MAX is not 32767, so only
// the low 15 bits are used, as the protocol's random values expect.
#pragma once

// A value from 0 to n - 1 (0 when n <= 0).
int fs_aleatorio(int n);
