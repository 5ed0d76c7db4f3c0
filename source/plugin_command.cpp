// The registration every command of the plug-in goes through. GUI thread, from the start hook.
#include "plugin_command.h"

#include "address_parser.h"

int32_t HandOverCommand(int32_t id, const char* name, int32_t info, CommandData* command) {
  const GeString title = Literal(name);
  GeImage* icon = GeResourceIcon(Literal("tilesIcon.png"), 1.0);
  const bool registered = GeRegisterCommand(id, title, info, icon, title, command);
  if (icon != nullptr) FreeImage(icon);

  GeString line;
  if (registered) {
    CopyInto(title, line);
    Append(line, " initialized.");
  } else {
    line = Literal("Error initializing ");
    Append(line, title);
  }
  GeConsolePrint(line);
  return registered ? 1 : 0;
}
