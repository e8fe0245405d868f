// The text codecs: hex, Base58, Base64 (standard and URL-safe) and Bech32.
#pragma once

#include "encoding/base58.h"
#include "encoding/base64.h"
#include "encoding/bech32.h"
#include "encoding/hex.h"
