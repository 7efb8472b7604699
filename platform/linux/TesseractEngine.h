#pragma once

#include "platform/TextRecognitionEngine.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// Text recognition with Tesseract's LSTM engine, on this computer.
//
// Languages: "eng" plus the installed trained-data languages that match the user's locale.
// Each recognition borrows an initialised Tesseract instance from a small free list (an instance
// serves one thread at a time; loading one takes a while, so they are kept for reuse).
//
// Thread: any thread; `recognizeLines` may run on several threads at once, and lowers the nice
// value of each thread it runs on to `backgroundNiceness` (a dedicated background thread is
// expected). Owned through a
// shared pointer by the text recogniser. Errors: never throws; without trained data every
// recognition gives nothing.
class TesseractEngine : public TextRecognitionEngine
{
public:
    // The nice value a thread is given the first time it recognises text: recognition only uses
    // the processor when the desktop does not need it.
    static constexpr int backgroundNiceness = 10;

    // Uses `dataFolder` (the folder holding the *.traineddata files) and `languages`
    // (Tesseract codes such as "deu", joined with "+" for the engine).
    TesseractEngine(QString dataFolder, QStringList languages);
    ~TesseractEngine() override;

    // An engine on the system's trained data for the user's locale.
    static std::shared_ptr<TesseractEngine> forSystem();

    // Gives up with nothing once `stop` is requested: Tesseract is asked after every word.
    QStringList recognizeLines(const QImage &image, const RecognitionStop &stop) override;
    // Ends the idle instances: a loaded model holds about 20 MiB.
    void releaseIdle() override;

    const QString &dataFolder() const { return m_dataFolder; }
    const QStringList &languages() const { return m_languages; }

    // The trained-data folder: $TESSDATA_PREFIX (the folder itself or its "tessdata"), else the
    // distribution's folders (/usr/share/tesseract-ocr/<version>/tessdata, /usr/share/tessdata,
    // ...). Empty when none holds trained data.
    static QString findDataFolder();
    // Language codes with a *.traineddata file in `folder` (without "osd" and "equ"), sorted.
    static QStringList installedLanguages(const QString &folder);
    // The languages to load for a user whose preferred languages are `uiLanguages` (BCP 47 tags
    // such as "de-AT"): those of `installed` that match, in the user's order, then "eng".
    static QStringList languagesFor(const QStringList &uiLanguages, const QStringList &installed);

private:
    std::unique_ptr<tesseract::TessBaseAPI> borrow();
    void giveBack(std::unique_ptr<tesseract::TessBaseAPI> api);

    QString m_dataFolder;
    QStringList m_languages;
    QMutex m_mutex;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> m_idle;
    bool m_initFailed = false;
};
