// The cryptography wrappers: hashes, Ed25519, BLS12-381 from bytes, AES-256-CTR, randomness,
// secret holders, compressed bitmaps and the shared error texts.
#pragma once

#include "crypto/aes_ctr.h"
#include "crypto/bitmap.h"
#include "crypto/bls.h"
#include "crypto/ed25519.h"
#include "crypto/errors.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "crypto/secret.h"
