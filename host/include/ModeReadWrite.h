// ModeReadWrite: how an editor shows properties.
#pragma once

enum ModeReadWrite : int { ReadOnly = 0, ReadWrite = 1 };
