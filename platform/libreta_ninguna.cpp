// The default back end: no address book, so every lookup of the reader
// answers that there is no contact.
#include "platform/libreta_externa.h"

namespace {

class TLibretaNinguna final : public ILibretaExterna {
public:
    const char* nombre() const override { return "ninguna"; }
    bool abrir() override { return false; }
    bool siguiente(ContactoExterno&) override { return false; }
    std::optional<ContactoExterno> busca(int, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
};

} // namespace

std::unique_ptr<ILibretaExterna> libreta_ninguna() { return std::make_unique<TLibretaNinguna>(); }
