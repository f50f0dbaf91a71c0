// The script bridge in one include: State, Value/Function/Table, conversions, lists and the class binder.
#pragma once

#include "platform/lua/call.h"
#include "platform/lua/class.h"
#include "platform/lua/error.h"
#include "platform/lua/list.h"
#include "platform/lua/map.h"
#include "platform/lua/object_at.h"
#include "platform/lua/ref.h"
#include "platform/lua/stack.h"
#include "platform/lua/state.h"
