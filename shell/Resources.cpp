/*
 * Keeps the add-in's texts, menu, toolbar order, bitmap numbers and settings dialog as tables in
 * code. Menu, toolbar and bitmaps are tied together by the command number, so a new command has to
 * be entered in each place where it should appear. The tables are built on the first call and live
 * until the program ends, which keeps the returned references valid. The dialog differs:
 * RegisterAddinDialogs has to run before its template can be found by id.
 */
#include "shell/Resources.h"

#include <map>

#include "platform/ui/Dialog.h"

std::u16string ResourceString(int id) {
  static const std::map<int, std::u16string> table = {
      {102, u"kAPI7.dll"},
      {103, u"kAPI5.dll"},
      {210, u"Модуль ЗАВЕК.Фрезерная обработка V23"},
      {211, u"Модуль ЗАВЕК.Фрезерная обработка V23"},
      {300, u"Нет открытых документов"},
      {301, u"Документ не является деталью"},
      {5001, u"ЗАВЕК: Фрезерная обработка"},
      {6001, u"ЗАВЕК: Фрезерная обработка"},
  };
  // Searched with find, so an unknown id gives an empty string and adds no entry.
  auto it = table.find(id);
  return it == table.end() ? std::u16string() : it->second;
}

// Entries with command 0 and no text divide the groups. Command 50 stands only here, while command
// 9 stands only in ToolbarLayout.
const std::vector<MenuItemResource>& LibraryMenu() {
  static const std::vector<MenuItemResource> menu = {
      {30, u"Система координат"},
      {1, u"Заготовка, инструменты"},
      {0, u""},
      {2, u"Фрезерование на Z-уровнях"},
      {3, u"Фрезерная доработка"},
      {4, u"Фрезерование плоскости"},
      {5, u"Фрезерование по контуру"},
      {6, u"Фрезерование 3D-поверхности"},
      {7, u"Обработка отверстий"},
      {8, u"Нарезание резьбы"},
      {0, u""},
      {10, u"Управляющая программа"},
      {11, u"Постпроцессоры"},
      {12, u"Визуализация обработки"},
      {0, u""},
      {21, u"Статистика"},
      {22, u"Настройки"},
      {23, u"Синхронизация с моделью"},
      {0, u""},
      {50, u"Справка"},
  };
  return menu;
}

// Command numbers in display order, with 0 between groups and 0xFFFF as the closing value.
const std::vector<uint16_t>& ToolbarLayout() {
  static const std::vector<uint16_t> layout = {30, 1,  0,  2, 3,  4,  5,  6,  7,  8, 0,
                                               9,  0,  10, 11, 12, 0, 21, 22, 23, 0xFFFF};
  return layout;
}

// Writes each value low byte first: 30 becomes 1E 00, and the 21 values give 42 bytes. The result
// contains zero bytes, so its length must come from size(), not from a terminating zero.
std::string ToolbarLayoutBytes() {
  std::string bytes;
  for (uint16_t v : ToolbarLayout()) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>(v >> 8);
  }
  return bytes;
}

// Each set has its own thousand: set 0 with command 9 gives 1009, set 3 with command 30 gives
// 4030. An unknown set or command gives 0, as does command 50, which has no toolbar button.
int CommandBitmapId(int set, int command) {
  if (set < 0 || set > 3) return 0;
  bool has = (command >= 1 && command <= 12) || (command >= 21 && command <= 23) || command == 30;
  return has ? (set + 1) * 1000 + command : 0;
}

void RegisterAddinDialogs() {
  using zavek::ui::ControlTemplate;
  using zavek::ui::DialogTemplate;
  // Makes repeated calls harmless: a template that is already registered is kept.
  if (zavek::ui::FindDialogTemplate(kDialogSettings)) return;
  // Shared by labels and group frames that need no id of their own; the caption with id 206 can be
  // addressed separately.
  const int kStatic = -1;
  auto label = [&](const char16_t* text) { return ControlTemplate{kStatic, ControlKind::Static, text}; };
  auto edit = [](int id, bool readOnly = false) { return ControlTemplate{id, ControlKind::Edit, u"", true, true, readOnly}; };
  // A check box made with visible false still belongs to the template under its id, as 1000 and
  // 1100 do.
  auto check = [](int id, const char16_t* text, bool visible = true) {
    return ControlTemplate{id, ControlKind::CheckBox, text, visible};
  };
  DialogTemplate t;
  t.id = kDialogSettings;
  t.caption = u"Настройки";
  // Each label directly precedes the field it describes, so the two must be moved together. Ids 1
  // and 2 are the standard Windows IDOK and IDCANCEL.
  t.controls = {
      {kStatic, ControlKind::Group, u" Параметры траектории "},
      label(u"Точность аппроксимации кривых, мм   . . . ."),
      edit(200),
      check(201, u" Дуги с вертикальным движением аппроксимировать отрезками"),
      check(202, u" Все дуги аппроксимировать отрезками"),
      {206, ControlKind::Static, u"Формат круговой интерполяции G02/G03"},
      {203, ControlKind::ComboBox, u""},
      label(u"Длина стрелки, мм   . . . . . . . . . . . . . ."),
      edit(204),
      check(205, u"Не показывать стрелки для быстрых движений"),
      label(u"Прозрачность фантомных поверхностей заготовки, %   . . . ."),
      edit(100),
      label(u"Прозрачность фантомных поверхностей областей обработки, %   . ."),
      edit(101),
      {kStatic, ControlKind::Group, u" Параметры холостых движений "},
      label(u"Скорость быстрых перемещений. м/мин   . . . . . . . ."),
      edit(300),
      label(u"Длительность включения/выключения шпинделя, сек   . . ."),
      edit(301),
      label(u"Длительность смены одной инструментальной позиции, сек   ."),
      edit(302),
      label(u"Путь к интерпретатору Python"),
      edit(600),
      {601, ControlKind::Button, u"..."},
      label(u"Путь к редактору постпроцессора"),
      edit(700),
      {701, ControlKind::Button, u"..."},
      label(u"Путь к временной папке"),
      edit(800, true),
      label(u"Путь к файлу настроек"),
      edit(900, true),
      check(1000, u"Визуализация в режиме теста", false),
      check(1100, u"Твердотельная визуализация обработки", false),
      {1, ControlKind::Button, u"OK"},
      {2, ControlKind::Button, u"Отмена"},
  };
  zavek::ui::RegisterDialogTemplate(std::move(t));
}
