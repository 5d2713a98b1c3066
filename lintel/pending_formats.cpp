// Placeholders until the other eight drop-file formats land; the owner deletes this file.
#include "lintel/getsys.h"
#include "lintel/putsys.h"
#include "platform/runtime_error.h"

namespace lintel {
// Every function below throws error 5 before it touches the Door, so its call record and files
// stay as they were. The throw is an expression statement without its semicolon, which each use
// supplies after the macro name.
#define PENDING throw platform::RuntimeError(5, "this drop-file format is not built yet")
void ReadPcboardSys(Door&) { PENDING; }
void ReadUsersSys(Door&) { PENDING; }
void ReadCallinfoBbs(Door&) { PENDING; }
void ReadChainTxt(Door&) { PENDING; }
void ReadDorinfoDef(Door&) { PENDING; }
void ReadSfdoorsDat(Door&) { PENDING; }
void ReadGtuserBbs(Door&) { PENDING; }
void ReadTribbsSys(Door&) { PENDING; }
void WritePcboardSysBack(Door&) { PENDING; }
void WriteUsersSysBack(Door&) { PENDING; }
void WriteCallinfoBbs(Door&) { PENDING; }
void WriteDorinfoDef(Door&) { PENDING; }
void WriteSfdoorsDat(Door&) { PENDING; }
void WriteTribbsSys(Door&) { PENDING; }
}  // namespace lintel
