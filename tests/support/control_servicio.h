// A client of the local service's control channel, for the tests and the
// benchmarks that drive it.
#pragma once
#include "tests/support/cliente_tcp.h"

#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

// The service's control channel: one JSON command a line, one reply a line.
class TControl {
public:
    ~TControl()
    {
        if (s >= 0)
            close(s);
    }
    bool Conecta(int puerto)
    {
        s = prueba_tcp::conecta(puerto);
        if (s >= 0) {
            timeval plazo{35, 0}; // the service's own waits last 30 s at most
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &plazo, sizeof plazo);
        }
        return s >= 0;
    }
    nlohmann::json Orden(const std::string& nombre, nlohmann::json valores = nlohmann::json::object())
    {
        valores["orden"] = nombre;
        if (s < 0 || !prueba_tcp::manda(s, valores.dump() + "\n"))
            return {{"ok", false}, {"error", "sin canal"}};
        size_t fin;
        while ((fin = pendiente.find('\n')) == std::string::npos) {
            char b[65536];
            ssize_t n = recv(s, b, sizeof b, 0);
            if (n <= 0)
                return {{"ok", false}, {"error", "canal cerrado"}};
            pendiente.append(b, static_cast<size_t>(n));
        }
        const std::string linea = pendiente.substr(0, fin);
        pendiente.erase(0, fin + 1);
        nlohmann::json r = nlohmann::json::parse(linea, nullptr, false);
        return r.is_discarded() ? nlohmann::json{{"ok", false}, {"error", linea}} : r;
    }

private:
    int s = -1;
    std::string pendiente;
};
