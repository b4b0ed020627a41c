// Outside text (a caller's display name, a number, a server's field) put into
// an HTML page or a notification's markup: shown as text, never as markup.
#pragma once
#include <string>

// "&", "<", ">" and '"' as their entities; every other byte as it is.
std::string html_escapa(const std::string& texto);
