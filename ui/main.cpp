#include "ui/modrakune.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    modRakune::PrepareApplication();
    QApplication app(argc, argv);
    return modRakune::Run();
}
