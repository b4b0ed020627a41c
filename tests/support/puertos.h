// Small TCP helpers for tests on 127.0.0.1.
#pragma once
#include <string>

// Whether something accepts connections on 127.0.0.1:puerto.
bool puerto_acepta(int puerto);
// Connects, sends texto whole and closes. False when nothing listens.
bool envia_tcp(int puerto, const std::string& texto);
// The first line of a port file as a number; 0 when it holds none.
int lee_puerto(const std::string& fichero);
