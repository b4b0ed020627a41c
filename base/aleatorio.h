// The program's one scaling of rand(): glibc's RAND_MAX is not 32767, so only
// the low 15 bits are used, as the protocol's random values expect.
#pragma once

// A value from 0 to n - 1 (0 when n <= 0).
int fs_aleatorio(int n);

// Seeds the C library's generator with the time and the process id, on the
// first call of the process only: every module that used to seed it goes
// through here, so that a later start of one does not reseed the values
// another draws.
void fs_aleatorio_siembra();
