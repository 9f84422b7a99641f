"""The merge step of the credential push: the carrier's fields go into each
listed bot's config.json (order kept, new keys last, two-blank indent with
non-ASCII escaped, mode 600, owner and group kept); a bot without a regular
config.json is reported, and nothing in a bot's folder is followed as a link."""
import io
import json
import os
import stat

import pytest

import zugang_zusammenfuehren as zf

FELDER = {
    "private_key": "0x" + "ab" * 32,
    "master_address": "0x" + "12" * 20,
    "account_address": "0x" + "34" * 20,
    "api_gueltig_bis": None,
}

ALT = (
    '{\n  "boerse": "hyperliquid",\n  "private_key": "0xalt",\n  "symbol": "BTC",\n'
    '  "sprache": "de",\n  "account_address": "0xalt",\n  "hebel": 3\n}'
)


def _traeger(tmp_path, kennungen, felder=FELDER):
    pfad = tmp_path / ".zugang-neu.json"
    pfad.write_text(json.dumps({"kennungen": kennungen, "felder": felder}, separators=(",", ":")), encoding="utf-8")
    return str(pfad)


def _bot(tmp_path, kennung, text=ALT):
    ordner = tmp_path / kennung
    ordner.mkdir()
    if text is not None:
        (ordner / "config.json").write_text(text, encoding="utf-8")
        os.chmod(ordner / "config.json", 0o640)
    return ordner


def _lauf(tmp_path, kennungen, felder=FELDER):
    ausgabe = io.StringIO()
    zf.zusammenfuehren(_traeger(tmp_path, kennungen, felder), str(tmp_path), ausgabe)
    return ausgabe.getvalue().splitlines()


def test_present_keys_keep_their_place_and_new_ones_come_last(tmp_path):
    ordner = _bot(tmp_path, "eins")
    assert _lauf(tmp_path, ["eins"]) == ["OK eins"]
    text = (ordner / "config.json").read_text(encoding="utf-8")
    konfig = json.loads(text)
    assert list(konfig) == [
        "boerse", "private_key", "symbol", "sprache", "account_address", "hebel", "master_address", "api_gueltig_bis",
    ]
    assert konfig["private_key"] == FELDER["private_key"]
    assert konfig["account_address"] == FELDER["account_address"]
    assert konfig["api_gueltig_bis"] is None
    assert konfig["symbol"] == "BTC" and konfig["hebel"] == 3 and konfig["boerse"] == "hyperliquid"
    assert text == json.dumps(konfig, indent=2, ensure_ascii=True)


def test_non_ascii_is_escaped_and_indent_is_two_blanks(tmp_path):
    ordner = _bot(tmp_path, "zwei", '{"name": "Grüße", "liste": [1]}')
    assert _lauf(tmp_path, ["zwei"], {"api_key": "schlüssel"}) == ["OK zwei"]
    text = (ordner / "config.json").read_text(encoding="ascii")
    assert text == '{\n  "name": "Gr\\u00fc\\u00dfe",\n  "liste": [\n    1\n  ],\n  "api_key": "schl\\u00fcssel"\n}'


def test_mode_600_and_owner_and_group_kept(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("chown needs root")
    ordner = _bot(tmp_path, "drei")
    os.chown(ordner / "config.json", 4321, 8765)
    assert _lauf(tmp_path, ["drei"]) == ["OK drei"]
    st = os.lstat(ordner / "config.json")
    assert stat.S_IMODE(st.st_mode) == 0o600
    assert (st.st_uid, st.st_gid) == (4321, 8765)
    assert sorted(os.listdir(ordner)) == ["config.json"]


def test_a_bot_without_a_regular_config_is_missing(tmp_path):
    _bot(tmp_path, "eins")
    _bot(tmp_path, "ohne", None)
    ordner = _bot(tmp_path, "mappe", None)
    (ordner / "config.json").mkdir()
    assert _lauf(tmp_path, ["eins", "ohne", "mappe", "gibtsnicht"]) == [
        "OK eins", "FEHLT ohne", "FEHLT mappe", "FEHLT gibtsnicht",
    ]


def test_a_config_that_is_a_link_counts_as_missing_and_its_target_stays(tmp_path):
    ziel = tmp_path / "fremd.json"
    ziel.write_text('{"fremd": true}', encoding="utf-8")
    ordner = _bot(tmp_path, "link", None)
    os.symlink(str(ziel), str(ordner / "config.json"))
    assert _lauf(tmp_path, ["link"]) == ["FEHLT link"]
    assert ziel.read_text(encoding="utf-8") == '{"fremd": true}'
    assert os.path.islink(ordner / "config.json")


def test_a_planted_neu_link_is_not_followed(tmp_path):
    ziel = tmp_path / "schatten"
    ziel.write_text("unberuehrt", encoding="utf-8")
    ordner = _bot(tmp_path, "eins")
    for name in ("config.json.neu", ".config.json.neu"):
        os.symlink(str(ziel), str(ordner / name))
    assert _lauf(tmp_path, ["eins"]) == ["OK eins"]
    assert ziel.read_text(encoding="utf-8") == "unberuehrt"
    assert json.loads((ordner / "config.json").read_text(encoding="utf-8"))["private_key"] == FELDER["private_key"]
    assert not os.path.islink(ordner / "config.json")
    assert sorted(os.listdir(ordner)) == [".config.json.neu", "config.json", "config.json.neu"]


def test_a_config_that_is_no_json_ends_the_run_and_the_bots_before_keep_their_update(tmp_path):
    _bot(tmp_path, "eins")
    kaputt = _bot(tmp_path, "kaputt", "{kein json")
    drei = _bot(tmp_path, "drei")
    ausgabe = io.StringIO()
    with pytest.raises(ValueError):
        zf.zusammenfuehren(_traeger(tmp_path, ["eins", "kaputt", "drei"]), str(tmp_path), ausgabe)
    assert ausgabe.getvalue().splitlines() == ["OK eins"]
    assert (kaputt / "config.json").read_text(encoding="utf-8") == "{kein json"
    assert (drei / "config.json").read_text(encoding="utf-8") == ALT
    assert sorted(os.listdir(kaputt)) == ["config.json"]


def test_a_config_that_is_json_but_no_object_ends_the_run_without_a_trace(tmp_path):
    ordner = _bot(tmp_path, "liste", "[1, 2]")
    with pytest.raises(ValueError):
        _lauf(tmp_path, ["liste"])
    assert (ordner / "config.json").read_text(encoding="utf-8") == "[1, 2]"
    assert sorted(os.listdir(ordner)) == ["config.json"]


def test_the_program_uses_the_standard_library_only():
    quelle = open(zf.__file__, encoding="utf-8").read()
    importe = {z.split()[1] for z in quelle.splitlines() if z.startswith("import ") or z.startswith("from ")}
    assert importe <= {"json", "os", "stat", "sys", "tempfile"}
