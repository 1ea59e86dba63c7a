// The runtime's text, XML-text and transfer routines in one include.
#pragma once

#include "foundation/ContextUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/SoapTransfer.h"
#include "foundation/StringsUtils.h"
#include "foundation/TextUtils.h"
#include "foundation/XMLText.h"
