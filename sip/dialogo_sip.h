// Which dialog and transaction a received request belongs to (RFC 3261
// 12.2.2 and 9.2), and the extensions it requires (8.2.2.3), read from the
// message just parsed.
#pragma once

#include <cstddef>

// The value of the "tag" parameter of a From or To value or line into tag
// (tam bytes); false, with tag empty, when it has none.
bool fs_lee_tag(const char* linea, char* tag, size_t tam);

// Whether the request just parsed belongs to slot rio's dialog: its From tag
// is the far end's, its To tag this phone's. A tag that the request or the
// dialog does not have is not compared (the service's own requests are
// taken by their Call-ID), nor the far end's while a placed call is still
// unanswered (each leg of a forked call has its own).
bool fs_es_del_dialogo(int rio);

// The far end's INVITE transaction that the CANCEL just parsed names by its
// branch and CSeq number: a received call's first INVITE or the last
// re-INVITE of the far end. False when it names none.
bool fs_cancel_de_un_invite(int rio);

// Keeps the far end's re-INVITE just parsed as slot rio's last one, for a
// CANCEL that names it.
void fs_guarda_reinvite_recibido(int rio);

// When the request just parsed requires an extension this phone lacks (any
// but 100rel), answers 420 naming them in Unsupported and returns true.
bool fs_rechaza_extensiones();
