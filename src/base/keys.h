// Keys of the preference store that more than one part of the app uses, and the scheme of
// the appearance keys. Values are integers wherever possible: flags 1/0, bodies 1 boy and
// 2 girl, indexes from 0, dance numbers from 1.
#pragma once

#include <array>
#include <string>

namespace bailo::keys {

inline constexpr const char* kNumCharacters = "numCharacters";
inline constexpr const char* kPjActivo = "pjActivo";
inline constexpr const char* kCalidadMaxima = "CalidadMaxima";
inline constexpr const char* kLandscape = "Landscape";
inline constexpr const char* kBaile = "baile";
inline constexpr const char* kCargaInicial = "CargaInicial";
inline constexpr const char* kIsRated = "IsRated";
inline constexpr const char* kBorrar = "borrar";
inline constexpr const char* kBorrarRuta = "borrarRuta";
inline constexpr const char* kSonido = "sonido";
inline constexpr const char* kFirstTime = "firstTime";
inline constexpr const char* kColorNum = "colorNum";
inline constexpr const char* kTextToSet = "textToSet";
inline constexpr const char* kGdprAceptado = "GDPR_Aceptado";
inline constexpr const char* kNumTimesShared = "NumTimesShared";
inline constexpr const char* kNumToAsk = "NumToAsk";
inline constexpr const char* kStopLoading = "stopLoading";
inline constexpr const char* kImagesPath = "imagesPath";
inline constexpr const char* kCoins = "Coins";
inline constexpr const char* kShowNotifications = "ShowNotifications";
inline constexpr const char* kRateToSend = "RateToSend";

// "personaje1".."personaje3": body of a character slot.
[[nodiscard]] inline std::string personaje(int slot) { return "personaje" + std::to_string(slot); }
// "materialCaraInicializada1".."3": the slot has a face this run.
[[nodiscard]] inline std::string materialCaraInicializada(int slot) {
    return "materialCaraInicializada" + std::to_string(slot);
}

// The six character positions (k in a group of n), ids 1 to 6, in this order.
struct CharacterPosition {
    int k;
    int n;
};
inline constexpr std::array<CharacterPosition, 6> kPositions{
    {{1, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}, {3, 3}}};

// "personaje_Pj" + k + "Gpr" + n + suffix, suffix "_Mat", "_Comp" or "_Piel".
[[nodiscard]] inline std::string appearance(int k, int n, const char* suffix) {
    return "personaje_Pj" + std::to_string(k) + "Gpr" + std::to_string(n) + suffix;
}
inline constexpr const char* kMat = "_Mat";
inline constexpr const char* kComp = "_Comp";
inline constexpr const char* kPiel = "_Piel";

} // namespace bailo::keys
