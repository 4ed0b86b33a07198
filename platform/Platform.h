// The operating-system layer: only this folder calls the system. One header per concern.
#pragma once

#include "platform/ConfinedFolder.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Locks.h"
#include "platform/Names.h"
#include "platform/Signals.h"
#include "platform/Text.h"
