#pragma once
// Hangul as it is typed: the keys of the Korean two-set layout a word takes (each syllable's
// first consonant, vowel and final consonant, a compound vowel or final as the two keys that
// make it: 닭 is ㄷ ㅏ ㄹ ㄱ, 와 is ㅇ ㅗ ㅏ), composing a run of keys back into syllables as
// the layout's input method does, and what one slip on those keys costs. A typist slips on
// keys, not syllables: one key left out or struck twice moves a consonant into the next
// syllable (한국어 typed without its ㅇ is 한구거), so slips are measured and made in keys.
//
// Keys are compatibility jamo (U+3131-U+3163): the shifted doubles (ㄲ ㄸ ㅃ ㅆ ㅉ ㅒ ㅖ) are one
// key each, on the key of their plain twin. Text that is not Hangul passes through unchanged.

#include <string>
#include <string_view>

namespace orvale::platform {

// Whether the text holds a Hangul syllable or jamo of any form.
bool hasHangul(std::u16string_view text);
// The keys that type the text (composed syllables, conjoining or compatibility jamo).
std::u16string hangulKeys(std::u16string_view text);
// The text a run of keys types: syllables where the keys make them, a key that makes none as
// its jamo alone; anything else as it is.
std::u16string composeHangulKeys(std::u16string_view keys);
// Whether a key is one of the layout's (a consonant or vowel key, plain or shifted).
bool isHangulKey(char16_t key);
// The keys beside a key on the layout (rows offset by half a key), in the same shift state
// where that key has a shifted jamo; empty for a character that is no key.
std::u16string_view hangulNeighbourKeys(char16_t key);
// The key's plain or shifted twin (ㄱ for ㄲ, ㅒ for ㅐ); the key itself when it has none.
char16_t hangulShiftTwin(char16_t key);
// Every key of the layout, plain ones first.
std::u16string_view hangulLayoutKeys();

// How far `typed` is from `meant` (both keys) as slips of a typist: a key beside the right
// one or its shift twin, a key left out, one struck twice or beside a neighbour, or two keys
// swapped, each less than a wholly wrong key.
double hangulSlipCost(std::u16string_view typedKeys, std::u16string_view meantKeys);

}  // namespace orvale::platform
