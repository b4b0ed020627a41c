// Makes a failed wxWidgets assertion fail the running test, instead of
// opening a modal dialog that would block the test binary.
#pragma once

void pon_aserto_wx_que_falla();
