/*
 * Supplies Indonesian texts for Qt's standard dialogs and text-field menus through a QTranslator
 * subclass, which looks each text up in a fixed table by context and source. The table is turned
 * into a hash on first lookup and kept for the life of the process. installQtTranslations installs
 * this translator first, then, for locales other than English and C, tries Qt's own qtbase
 * translation. Qt consults the most recently installed translator first, so a loaded qtbase file
 * wins and the table fills in what it lacks. Its result is true only when that qtbase file loaded
 * and is not empty.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>

namespace tavirel {
namespace {

// A lookup hits only on an exact match of context and source, including the '&' accelerator marks,
// so each source must match the text Qt passes at run time.
struct Text {
  const char* context;
  const char* source;
  const char* indonesian;
};

// Qt's own source texts (as Qt 6 writes them) of the standard dialogs.
constexpr Text Texts[] = {
    // Buttons of message boxes and button boxes.
    {"QPlatformTheme", "OK", "OK"},
    {"QPlatformTheme", "&Yes", "&Ya"},
    {"QPlatformTheme", "&No", "&Tidak"},
    {"QPlatformTheme", "Cancel", "Batal"},
    {"QPlatformTheme", "Save", "Simpan"},
    {"QPlatformTheme", "Save All", "Simpan Semua"},
    {"QPlatformTheme", "Open", "Buka"},
    {"QPlatformTheme", "Close", "Tutup"},
    {"QPlatformTheme", "Help", "Bantuan"},
    {"QPlatformTheme", "Abort", "Batalkan"},
    {"QPlatformTheme", "Apply", "Terapkan"},
    {"QPlatformTheme", "Reset", "Atur Ulang"},
    {"QPlatformTheme", "Retry", "Coba Lagi"},
    {"QPlatformTheme", "Ignore", "Abaikan"},
    {"QPlatformTheme", "Discard", "Buang"},
    {"QPlatformTheme", "Restore Defaults", "Kembalikan Bawaan"},
    {"QPlatformTheme", "Yes to &All", "Ya untuk &Semua"},
    {"QPlatformTheme", "N&o to All", "T&idak untuk Semua"},
    {"QGnomeTheme", "&OK", "&OK"},
    {"QGnomeTheme", "&Save", "&Simpan"},
    {"QGnomeTheme", "&Cancel", "&Batal"},
    {"QGnomeTheme", "&Close", "&Tutup"},
    {"QGnomeTheme", "Close without Saving", "Tutup tanpa Menyimpan"},
    {"QDialogButtonBox", "OK", "OK"},
    {"QMessageBox", "Show Details...", "Tampilkan Rincian..."},
    {"QMessageBox", "Hide Details...", "Sembunyikan Rincian..."},
    // File dialog.
    {"QFileDialog", "Look in:", "Lihat di:"},
    {"QFileDialog", "File &name:", "&Nama berkas:"},
    {"QFileDialog", "Files of type:", "Jenis berkas:"},
    {"QFileDialog", "Open", "Buka"},
    {"QFileDialog", "&Open", "&Buka"},
    {"QFileDialog", "&Save", "&Simpan"},
    {"QFileDialog", "Save As", "Simpan Sebagai"},
    {"QFileDialog", "&Choose", "&Pilih"},
    {"QFileDialog", "Find Directory", "Cari Folder"},
    {"QFileDialog", "Directory:", "Folder:"},
    {"QFileDialog", "Directories", "Folder"},
    {"QFileDialog", "Files", "Berkas"},
    {"QFileDialog", "All Files (*)", "Semua Berkas (*)"},
    {"QFileDialog", "All files (*)", "Semua berkas (*)"},
    {"QFileDialog", "Back", "Kembali"},
    {"QFileDialog", "Go back", "Kembali"},
    {"QFileDialog", "Forward", "Maju"},
    {"QFileDialog", "Go forward", "Maju"},
    {"QFileDialog", "Parent Directory", "Folder Induk"},
    {"QFileDialog", "Go to the parent directory", "Ke folder induk"},
    {"QFileDialog", "Create New Folder", "Buat Folder Baru"},
    {"QFileDialog", "Create a New Folder", "Buat folder baru"},
    {"QFileDialog", "New Folder", "Folder Baru"},
    {"QFileDialog", "&New Folder", "Folder &Baru"},
    {"QFileDialog", "List View", "Tampilan Daftar"},
    {"QFileDialog", "Change to list view mode", "Tampilkan sebagai daftar"},
    {"QFileDialog", "Detail View", "Tampilan Rinci"},
    {"QFileDialog", "Change to detail view mode", "Tampilkan dengan rincian"},
    {"QFileDialog", "Sidebar", "Bilah Samping"},
    {"QFileDialog", "List of places and bookmarks", "Daftar tempat dan penanda"},
    {"QFileDialog", "Recent Places", "Tempat Terakhir"},
    {"QFileDialog", "Show &hidden files", "Tampilkan berkas &tersembunyi"},
    {"QFileDialog", "&Rename", "&Ganti Nama"},
    {"QFileDialog", "&Delete", "&Hapus"},
    {"QFileDialog", "Delete", "Hapus"},
    {"QFileDialog", "Remove", "Hapus"},
    {"QFileDialog", "Are you sure you want to delete '%1'?", "Yakin ingin menghapus '%1'?"},
    {"QFileDialog", "Could not delete directory.", "Folder tidak dapat dihapus."},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?", "%1 sudah ada.\nGanti berkas tersebut?"},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "%1\nFolder tidak ditemukan.\nPeriksa kembali nama folder yang diberikan."},
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
     "%1\nBerkas tidak ditemukan.\nPeriksa kembali nama berkas yang diberikan."},
    {"QFileSystemModel", "Name", "Nama"},
    {"QFileSystemModel", "Size", "Ukuran"},
    {"QFileSystemModel", "Type", "Jenis"},
    {"QFileSystemModel", "Kind", "Jenis"},
    {"QFileSystemModel", "Date Modified", "Tanggal Diubah"},
    {"QFileSystemModel", "My Computer", "Komputer Saya"},
    {"QFileSystemModel", "Computer", "Komputer"},
    // Colour dialog.
    {"QColorDialog", "Select Color", "Pilih Warna"},
    {"QColorDialog", "&Basic colors", "Warna &dasar"},
    {"QColorDialog", "&Custom colors", "Warna &kustom"},
    {"QColorDialog", "&Add to Custom Colors", "&Tambahkan ke Warna Kustom"},
    {"QColorDialog", "&Pick Screen Color", "Ambil &Warna Layar"},
    {"QColorDialog", "Cursor at %1, %2\nPress ESC to cancel", "Kursor di %1, %2\nTekan ESC untuk membatalkan"},
    {"QColorDialog", "Hu&e:", "&Rona:"},
    {"QColorDialog", "&Sat:", "&Saturasi:"},
    {"QColorDialog", "&Val:", "&Nilai:"},
    {"QColorDialog", "&Red:", "&Merah:"},
    {"QColorDialog", "&Green:", "&Hijau:"},
    {"QColorDialog", "Bl&ue:", "&Biru:"},
    {"QColorDialog", "A&lpha channel:", "Kanal &alfa:"},
    {"QColorDialog", "&HTML:", "HT&ML:"},
    // Font dialog.
    {"QFontDialog", "Select Font", "Pilih Huruf"},
    {"QFontDialog", "&Font", "&Huruf"},
    {"QFontDialog", "Font st&yle", "&Gaya huruf"},
    {"QFontDialog", "&Size", "&Ukuran"},
    {"QFontDialog", "Effects", "Efek"},
    {"QFontDialog", "Stri&keout", "&Coret"},
    {"QFontDialog", "&Underline", "Garis &bawah"},
    {"QFontDialog", "Sample", "Contoh"},
    {"QFontDialog", "Wr&iting System", "&Sistem Tulisan"},
    // Context menus of text fields.
    {"QLineEdit", "&Undo", "&Urungkan"},
    {"QLineEdit", "&Redo", "Ula&ngi"},
    {"QLineEdit", "Cu&t", "Po&tong"},
    {"QLineEdit", "&Copy", "&Salin"},
    {"QLineEdit", "&Paste", "T&empel"},
    {"QLineEdit", "Delete", "Hapus"},
    {"QLineEdit", "Select All", "Pilih Semua"},
    {"QWidgetTextControl", "&Undo", "&Urungkan"},
    {"QWidgetTextControl", "&Redo", "Ula&ngi"},
    {"QWidgetTextControl", "Cu&t", "Po&tong"},
    {"QWidgetTextControl", "&Copy", "&Salin"},
    {"QWidgetTextControl", "&Paste", "T&empel"},
    {"QWidgetTextControl", "Delete", "Hapus"},
    {"QWidgetTextControl", "Select All", "Pilih Semua"},
    {"QWidgetTextControl", "Copy &Link Location", "Salin &Alamat Tautan"},
};

// The static is built once, on the first call, which C++ makes safe across threads. Each key is
// the context, a 0x1f byte and the source; the separator keeps context "AB" with source "C" apart
// from "A" with "BC". A repeated pair would keep its later entry.
const QHash<QByteArray, QString>& table() {
  static const QHash<QByteArray, QString> t = [] {
    QHash<QByteArray, QString> h;
    for (const Text& x : Texts) h.insert(QByteArray(x.context) + '\x1f' + x.source, QString::fromUtf8(x.indonesian));
    return h;
  }();
  return t;
}

}  // namespace

// Disambiguation and plural count are ignored. A null context or source, or a miss, gives a null
// QString, which Qt reads as no translation here and passes on to the next translator or the
// source text.
QString IndonesianQtTexts::translate(const char* context, const char* sourceText, const char*, int) const {
  if (!context || !sourceText) return {};
  return table().value(QByteArray(context) + '\x1f' + sourceText);
}

bool installQtTranslations(QCoreApplication& app, const QLocale& locale) {
  // Installed first, so that a real translation installed after it wins.
  app.installTranslator(new IndonesianQtTexts(&app));
  // For en_US or the C locale, only the table is installed and the result is false.
  if (locale.language() == QLocale::English || locale.language() == QLocale::C) return false;
  auto* qt = new QTranslator(&app);
  // Looks for qtbase_ plus the locale's name in Qt's translations folder. A file that loads but
  // holds nothing is treated as not found.
  if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)) && !qt->isEmpty()) {
    app.installTranslator(qt);
    return true;
  }
  // Never installed, so it is deleted here; the table alone remains and the result is false.
  delete qt;
  return false;
}

}  // namespace tavirel
