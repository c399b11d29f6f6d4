// What a parser of one command-line option made of the argument it was given.
#pragma once

namespace fluxskel {

enum class OptionParse {
    NotMine,  ///< none of its options: the next parser's turn
    Taken,    ///< taken with its values
    Bad,      ///< its option with a missing or refused value, after a message on standard error
};

}  // namespace fluxskel
