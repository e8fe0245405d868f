// Every codec at once, for the headers of records, enumerations and leaf types
// that declare their own: the interface and entry points, the scalar and
// container codecs, the record and enumeration machinery, the debug-text pieces.
#pragma once

#include "types/codec_interface.h"
#include "types/container_codecs.h"
#include "types/debug_text.h"
#include "types/record_codec.h"
#include "types/scalar_codecs.h"
