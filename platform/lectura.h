// Reading a stored file that may be anything a disk can leave in its place.
#pragma once
#include <cstddef>
#include <string>

enum class TLectura { Bien, NoExiste, Mala };

// The whole of a regular file of at most maximo bytes. It never waits: the
// open is non-blocking, so a FIFO with no writer or a device answers at once,
// and anything that is not a regular file (a FIFO, a device, a folder) or is
// larger than maximo is refused without being read. Mala comes with the
// reason in motivo; NoExiste only when there is nothing at the path. Memory
// follows the file's size, not the bound.
TLectura lee_acotado(const std::string& ruta, size_t maximo, std::string& contenido, std::string& motivo);
