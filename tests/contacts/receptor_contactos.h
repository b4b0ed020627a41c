// A receiver of the contacts workers' completions, from any thread.
#pragma once
#include "contacts/servicio_web_contactos.h"

#include <gtest/gtest.h>
#include <wx/event.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class TReceptor : public wxEvtHandler {
public:
    // Takes ownership of the event and stores it instead of leaving it for an event loop, so a
    // test without one can still wait for it.
    void QueueEvent(wxEvent* e) override
    {
        std::lock_guard<std::mutex> l(m);
        eventos.emplace_back(e);
        cv.notify_all();
    }
    // Hands over one completion per call, in arrival order. Null means a timeout or an event of
    // another kind, which is consumed all the same.
    std::shared_ptr<TResultadoContactos> Espera(int segundos = 30)
    {
        std::unique_lock<std::mutex> l(m);
        // The predicate also covers an event queued before the wait began, whose notification
        // would otherwise be missed.
        if (!cv.wait_for(l, std::chrono::seconds(segundos), [&] { return !eventos.empty(); }))
            return nullptr;
        std::unique_ptr<wxEvent> e = std::move(eventos.front());
        eventos.pop_front();
        auto* c = dynamic_cast<TEventoContactos*>(e.get());
        if (!c || c->GetId() != kEventoContactos || c->GetEventType() != wxEVT_COMMAND_ENTER)
            return nullptr;
        EXPECT_EQ(c->GetInt(), c->Resultado()->accion);
        EXPECT_EQ(c->GetExtraLong(), c->Resultado()->id);
        EXPECT_EQ(c->GetString(), c->Resultado()->texto);
        return c->Resultado();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::unique_ptr<wxEvent>> eventos;
};
