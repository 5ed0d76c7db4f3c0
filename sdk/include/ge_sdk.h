// Everything the plug-in compiles against.
#pragma once
#include "ge_command.h"
#include "ge_dialog.h"
#include "ge_general.h"
#include "ge_image.h"
#include "ge_scene.h"
#include "ge_string.h"
#include "ge_thread.h"
