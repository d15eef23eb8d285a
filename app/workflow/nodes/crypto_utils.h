#pragma once

// The secret helper lives with the settings, whose API keys it also keeps.
#include "settings/secret_cipher.h"
