c this script is fed on standard input
