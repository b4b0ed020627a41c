// The desktop under the call handling: notifications through the desktop's
// notification service, and the default program for an address.
#pragma once
#include "base/navegador.h"
#include "principal/interfaces.h"

#include <memory>

class wxWindow;

// wxNotificationMessage over libnotify: false when no service showed it.
std::unique_ptr<INotificador> CrearNotificadorEscritorio(wxWindow* padre);
// xdg-open with the address as its one argument, started without waiting.
std::unique_ptr<INavegador> CrearNavegadorEscritorio();
