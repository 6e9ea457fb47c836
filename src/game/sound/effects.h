// The four sound effects: two-operator patches on five rotating channels.
#pragma once

#include <array>
#include <cstdint>

namespace qv {

using Patch = std::array<std::uint8_t, 14>;

extern const Patch beep, twang, surprise, slower;
extern const std::array<std::uint8_t, 9> modops, carops;
extern std::uint8_t lastvoice;

std::uint8_t playsnd(const std::uint8_t* patch);
void modvoice(std::uint8_t channel, std::uint8_t fnum, std::uint8_t block);
void stopvoice(std::uint8_t channel);
void stopall();  // every channel keyed off, whatever its patch's release

}  // namespace qv
