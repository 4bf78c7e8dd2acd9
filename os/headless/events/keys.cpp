/*
 * Looks the key code up in a fixed table and returns its character as a one-character string, with
 * shift as the one flag that matters.
 */
#include "events/keys.h"

#include <cctype>
#include <map>

namespace headless::keys {

std::string keyCharacters(int32_t keyCode, uint64_t flags) {
  // The virtual key codes of the ANSI layout.
  static const std::map<int32_t, char> keys = {
      {0, 'a'},   {1, 's'},   {2, 'd'},   {3, 'f'},   {4, 'h'},   {5, 'g'},   {6, 'z'},  {7, 'x'},   {8, 'c'},
      {9, 'v'},   {11, 'b'},  {12, 'q'},  {13, 'w'},  {14, 'e'},  {15, 'r'},  {16, 'y'}, {17, 't'},  {18, '1'},
      {19, '2'},  {20, '3'},  {21, '4'},  {22, '6'},  {23, '5'},  {24, '='},  {25, '9'}, {26, '7'},  {27, '-'},
      {28, '8'},  {29, '0'},  {30, ']'},  {31, 'o'},  {32, 'u'},  {33, '['},  {34, 'i'}, {35, 'p'},  {36, '\r'},
      {37, 'l'},  {38, 'j'},  {39, '\''}, {40, 'k'},  {41, ';'},  {42, '\\'}, {43, ','}, {44, '/'},  {45, 'n'},
      {46, 'm'},  {47, '.'},  {48, '\t'}, {49, ' '},  {50, '`'},  {51, '\x7f'}, {53, '\x1b'}, {76, '\x03'}};
  auto it = keys.find(keyCode);
  // Codes without an entry, such as 10 or the modifier keys from 54 to 63, type nothing.
  if (it == keys.end()) return "";
  char c = it->second;
  // Shift changes letters only: code 0 gives "A", but code 18 still gives "1".
  if ((flags & ShiftFlag) && std::isalpha(static_cast<unsigned char>(c))) c = static_cast<char>(std::toupper(c));
  return std::string(1, c);
}

} // namespace headless::keys
