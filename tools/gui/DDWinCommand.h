// orvix-guitool ddwin [--children N] [--seconds S] [--refresh HZ] [--inject lost-surface@MS]
//                     [--popups N] [--shot PNG]
#pragma once

#include <string>
#include <vector>

class QApplication;

int DDWinCommand(QApplication& application, const std::vector<std::string>& args);
