// Reading the window's edits (decimal integers, reals with the user's decimal
// separator), the save-name extension rule and file names for the engine.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace vortanex {

// The user's decimal separator, used for reals typed into edits and for reals shown.
char userDecimalSeparator();
// A real in the general format with the user's decimal separator.
QString formatReal(double value);
// A real with `decimals` digits after the user's decimal separator.
QString formatDecimals(double value, int decimals);
// The window's measures as it shows them: PSNR in dB with 2 decimals (a lossless 1E99 as
// it is), SSIM with 4, RMSE with 3, bits per pixel with 3, size ratios with 4.
QString formatPsnr(double value);
QString formatSsim(double value);
QString formatRmse(double value);
QString formatBpp(double value);
QString formatRatio(double value);

// A decimal integer (optional sign, surrounding blanks allowed) within low..high.
// A text that is no such integer is a VortanexError and a value outside the range an
// ERangeError; both name the edit by its caption.
std::int64_t readInteger(const QString& text, const QString& caption, std::int64_t low, std::int64_t high);
// A finite decimal real written with `decimalSeparator` (exponent allowed).
double readReal(const QString& text, const QString& caption, char decimalSeparator);
double readReal(const QString& text, const QString& caption);

// The name unchanged when it contains `extension` anywhere (case-sensitive), else the
// name with the extension appended: "a" -> "a.fci", "a.fci.old" stays, "a.FCI" -> "a.FCI.fci".
QString withExtension(const QString& name, const QString& extension);

// File names as the engine takes them (the file system's encoding).
std::string engineFileName(const QString& name);

} // namespace vortanex
