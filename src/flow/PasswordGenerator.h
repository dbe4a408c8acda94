#pragma once

#include <QString>

// New administrator passwords for recorders: drawn from the system's cryptographic random
// source, every character equally likely.
namespace scoutrel {

// The characters of a generated password: the ASCII letters and digits without those that
// look alike in print (0 O o, 1 I l), 56 in all. Every recorder's password field takes them
// (the version 1 request carries them in Base64, the recorders' web pages take letters and
// digits), and an installer can read one off a sheet and type it.
inline constexpr char kPasswordAlphabet[] =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";

// 20 characters: about 116 bits.
inline constexpr int kGeneratedPasswordLength = 20;

QString generatePassword(int length = kGeneratedPasswordLength);

} // namespace scoutrel
