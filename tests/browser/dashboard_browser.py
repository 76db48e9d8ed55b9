#!/usr/bin/python3
"""Drives headless Chromium through the dashboard of a running orvane-server and checks what it
shows against /api/stats and against the store's own files, read here independently.

Usage: dashboard_browser.py URL TOKEN_FILE DATA_FOLDER KEYS_JSON SCREENSHOT_FOLDER
Exits 0 when every check holds; otherwise prints the first failed check on one line, exits 1.
"""
import json
import os
import sys
import urllib.parse

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions

from browser_checks import CheckFailed, check, get, not_blank, start_chromium, wait_for


def store_counts(url, token, players, keys):
    """Level starts per level number and ads watched and refused per placement, from every stored
    snapshot as /api/snapshots lists them, page by page."""
    def key_id(event, name):
        return next(k["id"] for k in keys["keys"] if k["event_id"] == event and k["name"] == name)

    def value(snapshot_keys, wanted):
        return next((k["value"] for k in snapshot_keys if k["id"] == wanted), None)

    started, watched, refused = {}, {}, {}
    level_key, watched_key, refused_key = key_id(58, "LevelNumber"), key_id(62, "Type"), key_id(63, "Type")
    check(players, "the store holds no players")
    for player in players:
        after = None
        while True:
            query = urllib.parse.urlencode({"player": player, **({"after": after} if after else {})})
            status, text = get(url + "/api/snapshots?" + query, token)
            check(status == 200, "/api/snapshots answered %d" % status)
            page = json.loads(text)
            for snapshot in page["snapshots"]:
                event = snapshot["event_id"]
                if event == 58:
                    level = value(snapshot["keys"], level_key)
                    started[level] = started.get(level, 0) + 1
                elif event == 62:
                    placement = value(snapshot["keys"], watched_key)
                    watched[placement] = watched.get(placement, 0) + 1
                elif event == 63:
                    placement = value(snapshot["keys"], refused_key)
                    refused[placement] = refused.get(placement, 0) + 1
            after = page.get("next")
            if not after:
                break
    return started, watched, refused


def cell_numbers(row):
    return [int(td.text) for td in row.find_elements(By.TAG_NAME, "td")[1:]]


def main(url, token_file, data_folder, keys_file, shots):
    token = open(token_file).readline().strip()
    keys = json.load(open(keys_file))

    # Without the token: 401 and no data, over plain HTTP as well as in the browser.
    for path in ("/", "/api/stats"):
        status, body = get(url + path, "wrong-" + token)
        check(status == 401, "GET %s with a wrong token answered %d" % (path, status))
        check("total" not in body and "funnel" not in body, "GET %s with a wrong token shows data" % path)
    status, stats_text = get(url + "/api/stats", token)
    check(status == 200, "/api/stats with the token answered %d" % status)
    stats = json.loads(stats_text)
    players = {}  # every player with its count, page by page from /api/players
    after = ""
    while True:
        status, page_text = get(url + "/api/players" + ("?after=" + after if after else ""), token)
        check(status == 200, "/api/players with the token answered %d" % status)
        page = json.loads(page_text)
        players.update({entry["player"]: entry["snapshots"] for entry in page["players"]})
        if "next" not in page:
            break
        after = page["next"]
    started, watched, refused = store_counts(url, token, players, keys)

    driver = start_chromium()
    try:
        driver.get(url + "/")
        check(driver.find_elements(By.ID, "login"), "without a token the browser sees no login form")
        check(not driver.find_elements(By.ID, "total-snapshots"), "without a token the browser sees the totals")
        visible = driver.find_element(By.TAG_NAME, "body").text
        check(not any(c.isdigit() for c in visible), "the login page shows a number: " + visible)

        driver.find_element(By.NAME, "token").send_keys("wrong-" + token)
        driver.find_element(By.CSS_SELECTOR, "#login button").click()
        wait_for(driver, lambda d: "is not the read token" in d.page_source, "the refusal of a wrong token")
        check(not driver.find_elements(By.ID, "total-snapshots"), "a wrong token shows the totals")

        driver.find_element(By.NAME, "token").send_keys(token)
        driver.find_element(By.CSS_SELECTOR, "#login button").click()
        wait_for(driver, expected_conditions.presence_of_element_located((By.ID, "total-snapshots")),
                 "the dashboard after signing in")
        shown_total = int(driver.find_element(By.ID, "total-snapshots").text)
        shown_players = int(driver.find_element(By.ID, "total-players").text)
        check(shown_total == stats["total"], "total %d shown, %d in /api/stats" % (shown_total, stats["total"]))
        check(shown_players == len(players),
              "%d players shown, %d in /api/players" % (shown_players, len(players)))
        check(shown_total > 0 and shown_players == 2, "the data set is not the two sessions")

        funnel = driver.find_element(By.CSS_SELECTOR, '#funnel tr[data-level="1"]')
        check(cell_numbers(funnel)[0] == started.get(1, 0),
              "level 1 started %s shown, %d stored" % (cell_numbers(funnel)[0], started.get(1, 0)))
        placement = max(watched, key=watched.get)
        row = driver.find_element(By.CSS_SELECTOR, '#placements tr[data-placement="%s"]' % placement)
        check(cell_numbers(row) == [watched[placement], refused.get(placement, 0)],
              "placement %s shows %s, the store holds %s" % (placement, cell_numbers(row),
                                                              [watched[placement], refused.get(placement, 0)]))
        events = {int(tr.get_attribute("data-event")): int(tr.find_elements(By.TAG_NAME, "td")[2].text)
                  for tr in driver.find_elements(By.CSS_SELECTOR, "#events tr[data-event]")}
        check(events == {int(k): v for k, v in stats["per_event"].items()}, "the events table differs from /api/stats")
        png = driver.get_screenshot_as_png()
        open(os.path.join(shots, "dashboard.png"), "wb").write(png)
        check(not_blank(png), "the dashboard's screenshot is blank")

        player, count = sorted(players.items())[0]
        driver.find_element(By.NAME, "id").send_keys(player)
        driver.find_element(By.CSS_SELECTOR, 'form[action="/player"] button').click()
        wait_for(driver, expected_conditions.presence_of_element_located((By.ID, "player-count")), "the player page")
        shown = driver.find_element(By.ID, "player-count").text
        check(shown.startswith("%d snapshots" % count), "player page says %r, /api/players %d" % (shown, count))
        check("LevelNumber" in driver.page_source, "the player page does not name the keys")
        png = driver.get_screenshot_as_png()
        open(os.path.join(shots, "player.png"), "wb").write(png)
        check(not_blank(png), "the player page's screenshot is blank")
    finally:
        driver.quit()


if __name__ == "__main__":
    if len(sys.argv) != 6 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0 if len(sys.argv) == 2 else 2)
    try:
        main(*sys.argv[1:])
    except CheckFailed as failure:
        print("dashboard_browser: " + str(failure))
        sys.exit(1)
