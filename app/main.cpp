#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Varnholt");
    QMainWindow window;
    window.setWindowTitle("Varnholt");
    window.show();
    return QApplication::exec();
}
