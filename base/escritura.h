// Every byte of a buffer through write(2), past short writes and signals.
#pragma once
#include <cstddef>

// False (errno as write left it) when a write fails or writes nothing.
bool escribe_todo(int fd, const void* datos, size_t n);
