// The contacts document: the cache file's content and the contacts service's
// replies. Root "contactos" with "bd", "puede_cambiar", "restriccion_grupos",
// one "contacto" per contact, the root "grupos_id" and the two time stamps.
// The reading and writing of a whole document and the in-place edits are
// methods of TDatosContactos; this header holds the writer's pieces.
#pragma once
#include "contacts/contacto.h"

#include <libxml/tree.h>
#include <wx/string.h>

#include <cstddef>
#include <string>

// What a document read keeps: an address book, and texts, longer than any
// real one is cut there (and the log says so), so that no reply however
// long makes the lists and their drawing grow with it.
constexpr size_t kContactosMaximos = 10000;
constexpr size_t kTextoContactoMaximo = 1024;   // each name, number, address, label...
constexpr size_t kNotaContactoMaxima = 32768;   // "nota", the one free text
constexpr size_t kParesContactoMaximos = 50;    // phones, e-mails and extra fields of a contact
constexpr size_t kGruposMaximos = 1000;         // groups of the account, and of a contact

// The text made ready for the tree's entity-aware content: "&", "<" and ">"
// escaped, and the characters XML 1.0 cannot hold (C0 controls other than
// tab, line feed and carriage return; U+FFFE, U+FFFF) left out, so that the
// document always reads back. Nothing is cut. Escaped once: the result goes
// to xmlNewChild or xmlNodeSetContent, never through another escape.
std::string escaparXML(const wxString& texto);

// Appends one "contacto" for c under padre: id, readonly, the ten texts,
// phones, e-mails, extras, "foto" with "md5", and "grupos_id" with each
// group's "gid" and its "gnombre" from grupos when it is there.
void escribirContactoXML(xmlNode* padre, const TContacto& c, const TMapaGrupos& grupos);
// Appends one "grupo" ("gid", "gnombre") under padre.
void escribirGrupoXML(xmlNode* padre, const TGrupo& g);
